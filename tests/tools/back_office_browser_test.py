#!/usr/bin/env python3
"""The organiser's back office in a real browser (headless Chromium through Selenium).

From an empty server database: an account made on the command line, the sign-in, an
organiser with its logo, an event with two fichas and two vias, two terminals registered with
the keys the page shows, one folder in web mode and one in server mode made with
`quil-ticket-admin init`, sales through the sale controller, `quil-ticket-admin sync`, and
the sales on the dashboard and in the CSV export. The destructive actions ask first: a via
removed (the terminals then print one ticket less), keys revoked ("Voltar" leaves them be),
then reactivated and the terminal renamed. The refusals: a bad sign-in, a form without its
CSRF token, a negative price, a file that is no PNG, a name too long, a revoked key.
Screenshots of the pages at 1280x800 and 390x844 go to the artifacts folder.
"""

import argparse
import datetime
import http.client
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "festa-junina-2026"
EVENT = "Festa da Vila"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALHOU:", what, flush=True)
    return condition


def run(*command, stdin=None, expect=0):
    result = subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=180)
    if expect is not None and result.returncode != expect:
        raise AssertionError("%s terminou com %d (esperado %d):\n%s\n%s"
                             % (" ".join(command), result.returncode, expect, result.stdout, result.stderr))
    return result


def png(width, height):
    """A small valid PNG (grey gradient), written by hand."""
    rows = b"".join(b"\x00" + bytes((x * 255 // width) for x in range(width)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def gone(element):
    """Whether the element's page was replaced (Chromium may say so in more than one way)."""
    try:
        element.is_enabled()
        return False
    except WebDriverException:
        return True


class Browser:
    def __init__(self, base, profile, artifacts):
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--user-data-dir=" + profile, "--window-size=1280,800", "--lang=pt-BR",
                         "--disable-background-networking", "--no-first-run"):
            options.add_argument(argument)
        if os.path.exists("/usr/bin/chromium"):
            options.binary_location = "/usr/bin/chromium"
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.base = base
        self.artifacts = artifacts

    def open(self, path):
        self.driver.get(self.base + path)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def finds(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def fill(self, form, values):
        for name, value in values.items():
            field = self.find("%s [name=%s]" % (form, name))
            if field.get_attribute("type") == "checkbox":
                if field.is_selected() != bool(value):
                    field.click()
            elif field.tag_name == "select":
                for option in field.find_elements(By.TAG_NAME, "option"):
                    if option.get_attribute("value") == value or option.text == value:
                        option.click()
                        break
                else:
                    raise AssertionError("opção %r não existe em %s" % (value, name))
            elif field.get_attribute("type") == "file":
                field.send_keys(value)
            else:
                field.clear()
                field.send_keys(value)
        self.click(form + " button[type=submit]")

    def click(self, css):
        """Clicks and waits for the page the click loads."""
        self.press(self.find(css))

    def press(self, element):
        """Clicks the element and waits for the page the click loads."""
        page = self.find("html")
        element.click()
        WebDriverWait(self.driver, 30).until(lambda _: gone(page))

    def error(self, field):
        """The message beside a field, or None."""
        found = self.finds("#e-%s" % field)
        return found[0].text if found else None

    def cookie(self):
        session = self.driver.get_cookie("quil_sessao")
        return session["value"] if session else ""

    def screenshots(self, name, show=None):
        """The page at a desktop's and a phone's size, scrolled to `show` when given."""
        for width, height, mobile in ((1280, 800, False), (390, 844, True)):
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
            time.sleep(0.3)
            if show:
                self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", self.find(show))
                time.sleep(0.2)
            path = os.path.join(self.artifacts, "%s-%dx%d.png" % (name, width, height))
            self.driver.save_screenshot(path)
            # Nothing wider than the screen: the page reads without sideways scrolling.
            overflow = self.driver.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            check(overflow <= 0, "%s a %dx%d: a página é %d px mais larga que a tela" % (name, width, height, overflow))
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def quit(self):
        self.driver.quit()


def request(port, method, path, cookie, body=None, content_type="application/x-www-form-urlencoded"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Cookie": "quil_sessao=" + cookie} if cookie else {}
    if body is not None:
        headers["Content-Type"] = content_type
    connection.request(method, path, body=body, headers=headers)
    reply = connection.getresponse()
    data = reply.read()
    connection.close()
    return reply.status, dict(reply.getheaders()), data


def terminal_folder(admin, folder, key, settings, files):
    run(admin, "init", folder, "--apikey", key)
    with open(os.path.join(folder, "QuilTicket.properties"), "a", encoding="utf-8") as f:
        f.write(settings)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


def register_terminal(browser, name):
    browser.open("/terminais")
    browser.fill("#novo-terminal", {"nome": name})
    key = browser.find("#chave").text
    line = browser.find("#comando-init").text
    check(len(key) == 32, "a chave mostrada tem 32 caracteres")
    check(line == "quil-ticket-admin init FOLDER --apikey " + key, "a linha de instalação: " + line)
    return key


def terminal_row(browser, name):
    """The row of the terminals' table whose terminal has this name."""
    for row in browser.finds("#terminais tbody tr"):
        if row.find_elements(By.CSS_SELECTOR, "td")[1].text == name:
            return row
    raise AssertionError("o terminal %s não está na lista" % name)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--web", "--admin", "--sell", "--artifacts", "--tmp"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    os.makedirs(args.tmp, exist_ok=True)
    work = tempfile.mkdtemp(prefix="backoffice-", dir=os.path.abspath(args.tmp))
    database = os.path.join(work, "servidor.fdb")
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    # An empty server database and the first account, its password on the standard input.
    run(args.admin, "init-server", database)
    check("Conta criada: organizador" in run(args.web, "--database", database, "add-user", "organizador",
                                             stdin=PASSWORD + "\n").stdout, "add-user cria a conta")
    short = run(args.web, "--database", database, "add-user", "outro", stdin="curta\n", expect=1)
    check("8 a 200" in short.stderr, "add-user recusa uma senha curta: " + short.stderr)

    service = subprocess.Popen([args.web, "--database", database, "--port", "0"], stdout=subprocess.PIPE,
                               stderr=sys.stderr, text=True, env=environment)
    browser = None
    try:
        address = service.stdout.readline().strip()
        assert address.startswith("http://127.0.0.1:"), "quil-web não começou: %r" % address
        port = int(address.rsplit(":", 1)[1])
        browser = Browser(address, os.path.join(work, "chromium"), args.artifacts)

        # The pages need a signed-in organiser; the sign-in refuses a wrong password.
        status, headers, _ = request(port, "GET", "/exportar/vendas.csv", "")
        check(status == 303 and headers.get("Location") == "/entrar", "a exportação sem sessão vai para a entrada")
        browser.open("/")
        check(browser.driver.current_url.endswith("/entrar"), "o painel sem sessão vai para a entrada")
        browser.screenshots("entrar")
        browser.fill("form", {"usuario": "organizador", "senha": "senha-errada"})
        check("Usuário ou senha incorretos" in browser.find("#falha").text, "senha errada recusada")
        browser.fill("form", {"usuario": "organizador", "senha": PASSWORD})
        check(browser.find("h1").text == "Painel", "entrou no painel")
        set_cookie = request(port, "GET", "/entrar", "")[1].get("Set-Cookie", "")
        check("HttpOnly" in set_cookie and "SameSite=Strict" in set_cookie, "cookie de sessão: " + set_cookie)
        cookie = browser.cookie()

        # A form without its CSRF token, or with another session's, changes nothing.
        for body in ("nome=Intruso&inicio=01/01/2027&situacao=Aberto", "csrf=" + "0" * 64 + "&nome=Intruso&inicio=01/01/2027"):
            status, _, page = request(port, "POST", "/eventos", cookie, body)
            check(status == 403 and "chave de segurança".encode() in page, "POST sem CSRF recusado (%d)" % status)

        # An organiser with its logo; a file that is no PNG is refused beside its field.
        logo = os.path.join(work, "logo.png")
        with open(logo, "wb") as f:
            f.write(png(120, 40))
        not_png = os.path.join(work, "logo-falso.png")
        with open(not_png, "wb") as f:
            f.write(b"GIF89a isto nao e um png")
        browser.open("/organizadores")
        browser.fill("#novo-organizador", {"nome": "Associação da Vila", "cabecalho": "Associação da Vila", "logo": not_png})
        check("não é uma imagem PNG" in (browser.error("logo") or ""), "arquivo que não é PNG recusado")
        browser.fill("#novo-organizador", {"nome": "Associação da Vila", "cabecalho": "Associação da Vila", "logo": logo})
        check(browser.find("img.logo").get_attribute("naturalWidth") == "120", "o logotipo aparece")
        browser.screenshots("organizador")

        # The event: a bad date and an end before the start are refused, then it is created.
        today = datetime.date.today().strftime("%d/%m/%Y")
        browser.open("/eventos")
        event = {"nome": EVENT, "local": "Praça Central", "cidade": "Ouro Preto", "uf": "MG", "inicio": "31/02/2026",
                 "hora_inicio": "18:00", "situacao": "Aberto", "categoria": "Festa", "organizador": "Associação da Vila"}
        browser.fill("#novo-evento", event)
        check("Data inválida" in (browser.error("inicio") or ""), "data impossível recusada")
        browser.fill("#novo-evento", dict(event, inicio=today, fim="01/01/2020"))
        check("antes do início" in (browser.error("fim") or ""), "fim antes do início recusado")
        browser.fill("#novo-evento", dict(event, inicio=today, fim=""))
        check(browser.find("h1").text == "Evento: " + EVENT, "evento criado")
        event_page = browser.driver.current_url
        browser.screenshots("evento")

        # Two fichas; a negative price is refused beside its field and nothing is stored.
        browser.fill("#nova-ficha", {"numero": "1", "descricao": "Cerveja", "preco": "-3,00"})
        check(browser.error("preco") == "O valor não pode ser negativo.", "preço negativo recusado")
        browser.screenshots("ficha-recusada", show="#e-preco")
        browser.fill("#nova-ficha", {"numero": "1", "descricao": "Cerveja", "preco": "8,505"})
        check("duas casas" in (browser.error("preco") or ""), "três casas decimais recusadas")
        browser.fill("#nova-ficha", {"numero": "1", "descricao": "Cerveja", "preco": "8,50"})
        browser.fill("#nova-ficha", {"numero": "1", "descricao": "Outra", "preco": "1,00"})
        check("já tem a ficha número 1" in (browser.error("numero") or ""), "número repetido recusado")
        browser.fill("#nova-ficha", {"numero": "2", "descricao": "Refrigerante lata 350 ml gelado de cola ou guaraná",
                                     "preco": "5,00"})
        rows = browser.finds("#fichas tbody tr")
        check(len(rows) == 2, "duas fichas no evento")
        check("Refrigerante lata 350 ml gelado de " in rows[1].text and "guaraná" not in rows[1].text,
              "a descrição aparece com os 35 caracteres do ticket")

        # A via of the second ficha.
        browser.click("#fichas tbody tr:nth-child(2) a")
        browser.fill("#nova-via", {"via_descricao": "Copo retornável", "via_valor": "2,00"})
        check(len(browser.finds("#vias tbody tr")) == 1, "via adicionada")
        # Edited in its row: a negative value is refused there, a good one is stored.
        browser.fill("#vias tbody tr:nth-child(1) form", {"via_valor": "-1"})
        check("não pode ser negativo" in browser.find("#vias tbody tr:nth-child(1)").text, "valor de via negativo recusado")
        browser.fill("#vias tbody tr:nth-child(1) form", {"via_valor": "2,50"})
        check("R$ 2,50" in browser.find("#vias tbody tr:nth-child(1)").text, "via alterada")
        browser.fill("#nova-via", {"via_descricao": "Canudo", "via_valor": "0,00"})
        check(len(browser.finds("#vias tbody tr")) == 2, "segunda via adicionada")
        ficha_page = browser.driver.current_url
        browser.screenshots("ficha-vias", show="#vias")

        # A third ficha, withdrawn: listed as such, and the terminals do not sell it.
        browser.driver.get(event_page)
        browser.fill("#nova-ficha", {"numero": "3", "descricao": "Água", "preco": "3,00"})
        browser.click("#fichas tbody tr:nth-child(3) a.perigo")
        check(browser.find("#pergunta").text == "Retirar a ficha nº 3, Água, do evento %s?" % EVENT,
              "confirmação da retirada: " + browser.find("#pergunta").text)
        browser.click("#confirmar-acao")
        check("Retirada" in browser.find("#fichas tbody tr:nth-child(3)").text, "ficha retirada")

        # Two terminals: the page shows each key once, with the line to install it.
        web_key = register_terminal(browser, "Caixa Web")
        browser.screenshots("terminal-chave", show="#chave-nova")
        server_key = register_terminal(browser, "Caixa Servidor")
        check(web_key not in browser.driver.page_source, "a chave do primeiro terminal não aparece de novo")

        # The cashier PCs: one in web mode, one on the server database itself.
        # Both read the service's address: a fresh folder downloads its equipment row from it.
        web = {"QuilWeb.properties": "Web.Host=127.0.0.1\r\nWeb.Port=%d\r\n" % port}
        web_folder = os.path.join(work, "caixa-web")
        terminal_folder(args.admin, web_folder, web_key, "Ticket.Conexao=WEB\r\nTicket.ImpressaoDesabilitada=SIM\r\n", web)
        server_folder = os.path.join(work, "caixa-servidor")
        terminal_folder(args.admin, server_folder, server_key, "Ticket.Conexao=SERVER\r\nTicket.ImpressaoDesabilitada=SIM\r\n",
                        dict(web, **{"QuilServer.properties": "Server.Database=%s\r\n" % database}))
        # Ficha 2 prints a ticket per via; the receipt counts each unit once. Each register
        # opens with R$ 100,00 and has one withdrawal.
        for folder, quantities, expected in ((web_folder, ("--retirada", "30,00", "1=2", "2=1"),
                                              "vendidas 3, total 22.00, tickets 4, recibo 3"),
                                             (server_folder, ("--retirada", "5,50", "1=1"),
                                              "vendidas 1, total 8.50, tickets 1, recibo 1")):
            run(args.admin, "sync", folder)
            withdrawn = run(args.sell, folder, EVENT, "3=1", expect=1).stderr
            check("ficha número 3" in withdrawn, "a ficha retirada não está à venda: " + withdrawn)
            sold = run(args.sell, folder, EVENT, *quantities).stdout
            check(expected in sold, "venda em %s: %s" % (os.path.basename(folder), sold))
            run(args.admin, "sync", folder)

        # The dashboard shows the day's sales of both terminals.
        browser.open("/")
        check(browser.find("#total-hoje").text == "R$ 30,50", "total de hoje: " + browser.find("#total-hoje").text)
        check(browser.find("#fichas-hoje").text == "4", "fichas de hoje: " + browser.find("#fichas-hoje").text)
        per_ficha = browser.find("#hoje-por-ficha").text
        check("Cerveja 3 R$ 25,50" in per_ficha, "por ficha: " + per_ficha)
        terminals = browser.find("#terminais").text
        check("Caixa Web 3 R$ 22,00" in terminals and "Caixa Servidor 1 R$ 8,50" in terminals, "por terminal: " + terminals)
        # The last register of each terminal with its float and withdrawal: from the web service
        # and from the server database.
        check(terminals.count("Fundo de troco R$ 100,00") == 2 and "Retiradas: 1, R$ 30,00" in terminals
              and "Esperado em caixa R$ 92,00" in terminals and "Retiradas: 1, R$ 5,50" in terminals
              and "Esperado em caixa R$ 103,00" in terminals, "abertura e retiradas: " + terminals)
        browser.screenshots("painel-terminais", show="#terminais")
        check(len(browser.finds(".grafico svg rect")) >= 1, "o gráfico por hora tem barras")
        browser.screenshots("painel")

        # The CSV export: UTF-8 with BOM, semicolons, decimal commas.
        status, headers, data = request(port, "GET", "/exportar/vendas.csv", cookie)
        check(status == 200 and data.startswith(b"\xef\xbb\xbf"), "CSV com BOM")
        lines = data.decode("utf-8-sig").splitlines()
        check(lines[0].startswith("Venda;Data e hora;Evento;"), "cabeçalho do CSV: " + lines[0])
        check(len(lines) == 5 and sum(";8,50;" in line for line in lines) == 3 and sum(";5,00;" in line for line in lines) == 1,
              "as quatro vendas no CSV: %r" % lines)
        check(all(EVENT in line and today in line for line in lines[1:]), "cada venda com evento e data de hoje")
        status, _, data = request(port, "GET", "/exportar/caixas.csv", cookie)
        check(status == 200 and data.decode("utf-8-sig").count("\n") == 3, "dois caixas no CSV")
        check(";3;22,00;100,00;1;30,00;92,00\r\n" in data.decode("utf-8-sig"), "abertura e retirada no CSV: %r" % data)

        # A via removed after a confirmation: the other one becomes via 1, and both terminals
        # print one ticket per unit from their next synchronisation, the receipt still counting it.
        browser.driver.get(ficha_page)
        browser.click("#vias tbody tr:nth-child(1) a.perigo")
        check(browser.find("#pergunta").text == "Remover a via nº 1 (Copo retornável, R$ 2,50) da ficha Refrigerante lata 350 ml gelado de?",
              "confirmação da remoção: " + browser.find("#pergunta").text)
        check("imprime 1 ticket(s) em vez de 2" in browser.find("#consequencia").text,
              "a confirmação diz o que muda: " + browser.find("#consequencia").text)
        browser.click("#confirmar-acao")
        check("Via removida" in browser.find("#aviso").text, "via removida")
        vias = [row.text for row in browser.finds("#vias tbody tr")]
        check(len(vias) == 1 and vias[0].startswith("1 Canudo"), "resta a via Canudo, agora nº 1: %r" % vias)
        for folder in (web_folder, server_folder):
            run(args.admin, "sync", folder)
            sold = run(args.sell, folder, EVENT, "2=1").stdout
            check("vendidas 1, total 5.00, tickets 1, recibo 1" in sold, "venda sem a via em %s: %s" % (os.path.basename(folder), sold))
        run(args.admin, "sync", server_folder)

        # Revoking asks first; "Voltar" leaves the key working, and a POST without the token is refused.
        browser.open("/terminais")
        revoke = browser.find("#terminais tbody tr:nth-child(1) a.perigo").get_attribute("href")
        browser.click("#terminais tbody tr:nth-child(1) a.perigo")
        check(browser.find("#pergunta").text == "Revogar a chave do terminal Caixa Web?", "confirmação: " + browser.find("#pergunta").text)
        check("O terminal deixa de sincronizar até que a chave seja reativada." in browser.find("#consequencia").text,
              "a confirmação diz o que acontece")
        browser.screenshots("confirmar-revogar")
        browser.click("#voltar")
        check(browser.driver.current_url.endswith("/terminais") and not browser.finds("#aviso"), "Voltar volta à lista sem aviso")
        check("Revogado" not in browser.find("#terminais").text, "Voltar não revoga")
        status, _, _ = request(port, "POST", revoke[len(address):], cookie, "")
        check(status == 403, "POST de revogação sem CSRF recusado (%d)" % status)
        known = run(args.admin, "check", web_folder, expect=None).stdout
        check("o serviço web conhece a chave do equipamento" in known, "a chave ainda vale: " + known)

        # Revoked keys: the server-mode synchronisation and the web-mode folder check say so.
        for _ in range(2):
            browser.click("#terminais tbody tr a.perigo")
            browser.click("#confirmar-acao")
            check("revogada" in browser.find("#aviso").text, "chave revogada")
        check(len(browser.finds("#terminais tbody tr a.perigo")) == 0, "os dois terminais revogados")
        refused = run(args.admin, "sync", server_folder, expect=1)
        check("não foi localizado" in refused.stdout + refused.stderr, "sync com a chave revogada: " + refused.stdout)
        refused = run(args.admin, "check", web_folder, expect=1)
        check("não conhece a chave do equipamento" in refused.stdout, "check com a chave revogada: " + refused.stdout)

        # Reactivated, the same keys work again: the server-mode terminal synchronises, the
        # web-mode one is known and sends its sale.
        for name in ("Caixa Servidor", "Caixa Web"):
            browser.press(terminal_row(browser, name).find_element(By.CSS_SELECTOR, "form button"))
            check("reativada" in browser.find("#aviso").text and name in browser.find("#aviso").text, "chave de %s reativada" % name)
        run(args.admin, "sync", server_folder)
        known = run(args.admin, "check", web_folder, expect=None).stdout
        check("o serviço web conhece a chave do equipamento" in known, "check com a chave reativada: " + known)
        run(args.admin, "sync", web_folder)
        check(len(browser.finds("#terminais tbody tr a.perigo")) == 2, "os dois terminais ativos de novo")

        # Renamed: a blank name and one longer than the column are refused beside the field.
        browser.press(terminal_row(browser, "Caixa Web").find_element(By.CSS_SELECTOR, "a"))
        browser.fill("#terminal", {"nome": "   "})
        check(browser.error("nome") == "Preencha este campo.", "nome em branco recusado")
        browser.driver.execute_script("document.querySelector('#terminal [name=nome]').removeAttribute('maxlength')")
        browser.fill("#terminal", {"nome": "C" * 101})
        check(browser.error("nome") == "Use no máximo 100 caracteres (tem 101).", "nome longo recusado: %s" % browser.error("nome"))
        browser.screenshots("terminal-nome-recusado", show="#e-nome")
        browser.fill("#terminal", {"nome": "Caixa da Entrada", "cortesia": True})
        check("Terminal salvo" in browser.find("#aviso").text, "terminal salvo")
        check("Caixa da Entrada Sim Ativo" in terminal_row(browser, "Caixa da Entrada").text, "nome e cortesia novos")
        known = run(args.admin, "check", web_folder, expect=None).stdout
        check('"Caixa da Entrada"' in known, "o serviço conhece o terminal pelo nome novo: " + known)

        # Signed out, the session is gone.
        browser.open("/")
        browser.click("header form button")
        check(request(port, "GET", "/", cookie)[0] == 303, "depois de sair a sessão não vale mais")
    except Exception:
        if browser:
            print("Página em", browser.driver.current_url, ":\n", browser.find("body").text[:3000])
        raise
    finally:
        if browser:
            browser.quit()
        service.terminate()
        service.wait(timeout=30)
    if failures:
        print("%d verificação(ões) falharam; arquivos em %s" % (len(failures), work))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
